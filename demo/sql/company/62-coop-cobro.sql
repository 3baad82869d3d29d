-- Water cooperative: electronic collection through Red Link, Pago Fácil and RapiPago, and the
-- customer claims' columns.

-- Claims keep who complained, who received, took and solved them, and the row's version.
ALTER TABLE OVCpReclamo ADD desc_motivo_reclamo VARCHAR(255) NULL;
ALTER TABLE OVCpReclamo ADD nombre_reclamo VARCHAR(100) NULL;
ALTER TABLE OVCpReclamo ADD domicilio_reclamo VARCHAR(255) NULL;
ALTER TABLE OVCpReclamo ADD telefono_reclamo VARCHAR(50) NULL;
ALTER TABLE OVCpReclamo ADD nombre_recibe VARCHAR(100) NULL;
ALTER TABLE OVCpReclamo ADD nombre_toma VARCHAR(100) NULL;
ALTER TABLE OVCpReclamo ADD fecha_toma DATETIME NULL;
ALTER TABLE OVCpReclamo ADD nombre_solucion VARCHAR(100) NULL;
ALTER TABLE OVCpReclamo ADD fecha_solucion DATETIME NULL;
ALTER TABLE OVCpReclamo ADD [timestamp] BIGINT NULL;
UPDATE OVCpReclamo SET desc_motivo_reclamo = motivo, nombre_reclamo = 'Vecino',
  domicilio_reclamo = 'Calle 3 103', nombre_recibe = 'SUPERVISOR', [timestamp] = 1700000000
  WHERE numero_reclamo = 1;

-- The networks' folders are relative to the program folder; `make run` makes them. Receipts go
-- to the cooperative's receipt talonario, 34.
UPDATE OVCpParam SET
  link_json = '{"Ente":"123","Concepto":"001","Path":"cobro/link","Cuenta":4,"Vendedor":"1","RefreshIDLen":10,"RefreshIDDigits":8,"RefreshLineLen":100,"RefreshLineFeed":true,"ControlLineLen":80,"ControlLineFeed":true,"ExtractEnteLen":3,"ExtractEnteIni":2,"ExtractCompLen":0,"ExtractCompIni":22,"ExtractValueLen":12,"ExtractValueIni":10,"ExtractDateLen":8,"ExtractDateIni":2,"Talonario":34}',
  pagofacil_json = '{"IDEmpresa":"12345678","Path":"cobro/pagofacil","Talonario":34,"Cuenta":4,"Vendedor":"1","ReemplazaBase":true,"PeriodosVencidos":0,"SFTP_Hostname":"","SFTP_Portumber":0,"SFTP_Username":"","SFTP_PrivateKeyFile":"","SFTP_PathIN":"in","SFTP_PathOUT":"out"}',
  rapipago_json = '{"IDEmpresa":"9876","IDEmpresa2":"1234","Path":"cobro/rapipago","Talonario":34,"Cuenta":4,"Vendedor":"1"}'
  WHERE ID = 1;

-- Two customers of the cooperative with pending instalments of September's invoices, the
-- first with a second due date.
INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, CUIT, ID_CATEGORIA_IVA, COND_VTA, E_MAIL,
                   DOMICILIO, LOCALIDAD, C_POSTAL, TIPO_DOC) VALUES
  (3501, '003501', 'Núñez, Estela', '', 1, 1, 'enunez@coop.example', 'Calle 35 1', 'Mendoza',
   '5500', 96),
  (3502, '003502', 'Ibáñez, Tomás', '', 1, 1, 'tibanez@coop.example', 'Calle 35 2', 'Mendoza',
   '5500', 96);
INSERT INTO GVA12 (T_COMP, N_COMP, TALONARIO, COD_CLIENT, COD_VENDED, FECHA_EMIS, IMPORTE,
                   ESTADO) VALUES
  ('FAC', 'A0003500000001', 35, '003501', '1', '20240910 00:00:00', 1000, 'PEN'),
  ('FAC', 'A0003500000002', 35, '003502', '1', '20240912 00:00:00', 850.5, 'PEN');
INSERT INTO GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT, ALTERNATIVA_1,
                   IMPORTE_TOTAL_1) VALUES
  ('FAC', 'A0003500000001', 'PEN', '20241010 00:00:00', 1000, '20241025 00:00:00', 1050),
  ('FAC', 'A0003500000002', 'PEN', '20241012 00:00:00', 850.5, NULL, 0);

-- MercadoPago for the cooperative's QR orders; `make run` points the API at the stand-in, and
-- the notices come back to this service with the token below.
UPDATE OVCpParam SET
  mercadopago_json = '{"AccessToken":"APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321","NotificationUrl":"http://localhost:3000","NotificationEndPoint":"/coop/mercadopago/notification/qr","NotificationToken":"coop-demo-aviso","Cuenta":4,"Talonario":34,"Vendedor":"1"}'
  WHERE ID = 1;
